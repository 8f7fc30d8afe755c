#pragma once
// The interfaces through which the kit calls its user: memory, the output stream for errors,
// the reports of a query (called only inside the query that takes them, on its thread) and
// the byte stream of cooked meshes. What a simulation step reports is handed back instead
// (NxStepEvents.h).
#include <cstddef>

#include "External/PhysicsKit/NxPhysicsTypes.h"

// Memory for the kit and the simulation under it, for as long as an SDK exists.
class NxUserAllocator
{
public:
    virtual void* mallocDEBUG(size_t size, const char* fileName, int line) = 0;
    virtual void* malloc(size_t size) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    virtual void free(void* memory) = 0;

protected:
    virtual ~NxUserAllocator() = default;
};

class NxUserOutputStream
{
public:
    // An operation the kit refused or could not complete, with the kit's source position.
    virtual void reportError(NxErrorCode code, const char* message, const char* file, int line) = 0;
    // A broken internal expectation; the answer says whether to go on.
    virtual NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) = 0;
    virtual void print(const char* message) = 0;

protected:
    virtual ~NxUserOutputStream() = default;
};

// Bytes of cooked meshes. Reads past the end leave the value as the stream's implementation
// decides; the kit checks what it reads.
class NxStream
{
public:
    virtual ~NxStream() = default;
    virtual UInt8 readByte() const = 0;
    virtual UInt16 readWord() const = 0;
    virtual UInt32 readDword() const = 0;
    virtual float readFloat() const = 0;
    virtual double readDouble() const = 0;
    virtual void readBuffer(void* buffer, UInt32 size) const = 0;

    virtual NxStream& storeByte(UInt8 b) = 0;
    virtual NxStream& storeWord(UInt16 w) = 0;
    virtual NxStream& storeDword(UInt32 d) = 0;
    virtual NxStream& storeFloat(float f) = 0;
    virtual NxStream& storeDouble(double f) = 0;
    virtual NxStream& storeBuffer(const void* buffer, UInt32 size) = 0;
};

// ---- Queries ----
class NxUserRaycastReport
{
public:
    // Answer true to go on with further hits.
    virtual bool onHit(const NxRaycastHit& hit) = 0;

protected:
    virtual ~NxUserRaycastReport() = default;
};

template <class T> class NxUserEntityReport
{
public:
    // A batch of results; answer true to go on.
    virtual bool onEvent(UInt32 count, T* entities) = 0;

protected:
    virtual ~NxUserEntityReport() = default;
};
