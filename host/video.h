// Video files through an ffmpeg process: raw frames go down a pipe to its standard
// input, and ffmpeg encodes them (H.264 in .mp4, VP9 in .webm). ffmpeg is started
// with an argument list, never through a shell.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/graphics.h"

struct VideoWriter {
    pid_t process = -1;
    int pipe = -1;      // ffmpeg's standard input
    int messages = -1;  // what ffmpeg writes to its standard error
    std::string path;
};

// True for the file names that are written as videos (.mp4, .webm).
bool IsVideoPath(const std::string& path);

// Starts ffmpeg for a width x height video at `frameRate` frames per second (a number
// or a fraction "N/D"). False with a one-line message, also when ffmpeg is missing.
bool OpenVideo(VideoWriter& video, const std::string& path, int32_t width, int32_t height,
               const std::string& frameRate, std::string* error);
// One frame: the bitmap's pixels (ARGB32 layout).
bool WriteVideoFrame(VideoWriter& video, const BitMap& bitMap, std::string* error);
// Ends the input and waits for ffmpeg to finish the file; false when it failed, with
// ffmpeg's last message.
bool CloseVideo(VideoWriter& video, std::string* error);
