#pragma once
// Ogg movies made while the tests run: flat-colour Theora frames of known Y'CbCr values,
// optionally a Vorbis sine tone, encoded with the libraries' own encoders.
#include <string>
#include <vector>

#include "Runtime/Utilities/BasicTypes.h"

struct TestYCbCr
{
    int y, cb, cr;
};

struct TestMovieSettings
{
    int width = 64;
    int height = 48;
    int fps = 10;
    // One flat colour per frame.
    std::vector<TestYCbCr> frames;
    // Sound: channels 0 for none.
    int audioChannels = 0;
    int audioRate = 22050;
    float audioSeconds = 0.0f;
    // Written as a "DURATION" comment of the video stream when not empty.
    std::string duration;
    // Declares this picture size (and a frame to hold it) in the stream's info header
    // without encoding such frames: a damaged or hostile header. 0 keeps the real size.
    int declaredPictureSize = 0;
    // Chroma layout: 420, 422 or 444.
    int chroma = 420;
};

std::vector<UInt8> EncodeTestMovie(const TestMovieSettings& settings);
