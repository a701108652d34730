// Video files through an ffmpeg process: raw frames go down a pipe to its standard
// input, and ffmpeg encodes them (H.264 in .mp4, VP9 in .webm) into a temporary file
// that replaces the video's file only when it is complete. ffmpeg is started with an
// argument list, never through a shell. A stop signal (host/stop_signal.h) ends every
// wait for it within a second.
//
// The frames go in the encoders' pixel format (yuv420p, 1.5 bytes a pixel instead of
// 4), converted here on several threads, through a pipe enlarged to hold a good part
// of a frame.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/files.h"
#include "platform/graphics.h"

// One frame of even width x height in yuv420p: the Y plane, then U and V at half
// size each way.
struct YuvFrame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

// Converts a bitmap (ARGB32 layout) as ffmpeg's default conversion does (BT.601,
// limited range) but with each chroma sample the mean of its 2 x 2 pixels, padded
// with black to even sides, on `threads` threads.
void ConvertToYuv420(const BitMap& bitMap, YuvFrame& frame, int threads);

struct VideoWriter {
    pid_t process = -1;
    int pipe = -1;      // ffmpeg's standard input
    int messages = -1;  // ffmpeg's standard error
    std::string path;
    std::string said;  // the last few KiB of what ffmpeg wrote there
    std::optional<std::chrono::steady_clock::time_point> stopped;  // when a stop signal was seen
    std::unique_ptr<OutputFile> file;
    YuvFrame frame;  // the frame being written
};

// True for the file names that are written as videos (.mp4, .webm).
bool IsVideoPath(const std::string& path);

// Starts ffmpeg for a width x height video at `frameRate` frames per second (a number
// or a fraction "N/D"). False with a one-line message, also when ffmpeg is missing.
bool OpenVideo(VideoWriter& video, const std::string& path, int32_t width, int32_t height,
               const std::string& frameRate, std::string* error);
// One frame: the bitmap's pixels (ARGB32 layout). False when ffmpeg stopped taking
// them or a stop signal came.
bool WriteVideoFrame(VideoWriter& video, const BitMap& bitMap, std::string* error);
// Ends the input and waits for ffmpeg to finish the file, then puts it in place. A
// video counts as complete only when ffmpeg exited 0, said nothing (it says only
// errors) and the file reads as an MP4 or WebM file to its end. False with ffmpeg's
// last message, or "PATH: stopped" when a stop signal came before it finished; the
// unfinished file is then removed.
bool CloseVideo(VideoWriter& video, std::string* error);
