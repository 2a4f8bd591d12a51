// Test helper: a photograph-like picture made here (sky, hills with soft
// edges, textured ground, round shapes, fine detail), at any size, and the
// PPM files and PSNR the resampling tests and benchmarks use.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// width x height pixels of 3 bytes (red, green, blue), top row first. The
// scene is the same at every size (coordinates are fractions of the picture).
std::vector<uint8_t> MakePhoto(int width, int height);

// Binary PPM (P6) files of such pixels; ReadPpm gives false for anything else.
bool WritePpm(const std::string &path, const std::vector<uint8_t> &pixels, int width, int height);
bool ReadPpm(const std::string &path, std::vector<uint8_t> *pixels, int *width, int *height);

// Peak signal-to-noise ratio in dB of two pictures of the same size (8-bit
// channels); 99 for identical ones.
double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);
