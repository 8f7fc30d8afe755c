#pragma once
// Points GL's vertex, colour, normal, texture-coordinate and generic-attribute arrays at vertex
// channel data for one draw, and enables exactly the arrays that draw uses. What each array
// last was (enabled, disabled, unknown) is kept for the process, so consecutive draws with the
// same inputs enable and disable nothing.

// Starts the set-up of a new draw: no array is bound for it yet.
void ClearVertexArrayMask();
// Points the array of `target` (VertexInputTarget) at channel `source` data (0..5): the element
// type and count come from the channel. A null pointer binds nothing. For an array inside a
// bound buffer object the pointer is the byte offset into it.
void SetupVertexArray(int source, int target, const void* pointer, int stride);
// Enables the arrays bound since ClearVertexArrayMask and disables all others.
void ApplyVertexArrays();
// Forgets what the arrays were: the next apply disables every array outside its draw. Run
// when the GL context's state is no longer the one recorded.
void InvalidateVertexArrays();
