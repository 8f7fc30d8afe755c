#pragma once
// One clip's pose at one time written onto a hierarchy, without states, weights or bindings
// that outlive the call (the script call that samples a clip on a game object).
class AnimationClip;
class GameObject;

void SampleAnimation(GameObject& gameObject, AnimationClip& clip, double time, int wrapMode);
