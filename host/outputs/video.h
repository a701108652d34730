// Video files through an ffmpeg process: raw frames go down a pipe to its standard
// input, and ffmpeg encodes them (H.264 in .mp4, VP9 in .webm) into a temporary file
// that replaces the video's file only when it is complete. ffmpeg is started with an
// argument list, never through a shell. A stop signal (host/program/stop_signal.h) ends every
// wait for it within a second.
//
// The frames go in the encoders' pixel format (yuv420p, 1.5 bytes a pixel instead of
// 4), converted here, through a pipe enlarged to hold a good part of a frame, which
// takes their pages rather than a copy. The encoder is the slow part, so a thread of
// the writer's own keeps the pipe full from a few frames converted ahead, while the
// caller draws the next ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics.h"

// One frame of even width x height in yuv420p: the Y plane, then U and V at half
// size each way.
struct YuvFrame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

// Converts a bitmap (ARGB32 layout) as ffmpeg's default conversion does (BT.601,
// limited range) but with each chroma sample the mean of its 2 x 2 pixels, padded
// with black to even sides.
void ConvertToYuv420(const BitMap& bitMap, YuvFrame& frame);

// ffmpeg, its pipes, the file it writes and the frames on their way (video.cpp).
struct Encoder;

struct VideoWriter {
    VideoWriter();
    ~VideoWriter();  // a video never closed is dropped: its writer thread ends, the file goes
    VideoWriter(VideoWriter&&) noexcept;
    VideoWriter& operator=(VideoWriter&&) noexcept;

    std::string path;
    std::unique_ptr<Encoder> encoder;  // from OpenVideo to CloseVideo
};

// True for the outputs written as videos (OutputKindOf: .mp4, .webm).
bool IsVideoPath(const std::string& path);

// Starts ffmpeg for a width x height video at `frameRate` frames per second (a number
// or a fraction "N/D"). False with a one-line message, also when ffmpeg is missing.
bool OpenVideo(VideoWriter& video, const std::string& path, int32_t width, int32_t height, const std::string& frameRate,
               std::string* error);
// One frame: the bitmap's pixels (ARGB32 layout), converted before this returns and
// written on the writer's thread; it waits only while every frame ahead is still
// waiting for ffmpeg. False when ffmpeg stopped taking frames or a stop signal came.
bool WriteVideoFrame(VideoWriter& video, const BitMap& bitMap, std::string* error);
// Writes the frames still waiting, ends the input and waits for ffmpeg to finish the
// file, then puts it in place. A video counts as complete only when it was given a
// frame, ffmpeg exited 0, said nothing (it says only errors) and the file reads as an
// MP4 or WebM file to its end. False with ffmpeg's last message, or "PATH: stopped" when a stop signal came
// before it finished; the unfinished file is then removed. After a stop signal the
// frame being written is finished if ffmpeg takes it in time, and the frames behind
// it are dropped. `frames`, when given, is set to the number of whole frames ffmpeg
// was given.
bool CloseVideo(VideoWriter& video, std::string* error, int64_t* frames = nullptr);
