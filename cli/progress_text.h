// The progress bar's figures: share done, bytes, rate and time left, as text.
#pragma once
#include <string>

// " 42%  1.2 GiB/2.9 GiB  85.3 MiB/s  0:00:21": the share of total done, the bytes done
// and in all, then the average rate since the start and the time left at that rate. The
// rate and the time left show only once kProgressRateSeconds have passed with bytes done
// (before, there is no rate worth telling). done past total shows as total.
std::string ProgressBytesText(long long done, long long total, double elapsed_seconds);

// Bytes in binary units with one decimal ("512 B", "1.0 KiB", "85.3 MiB", "2.0 GiB").
std::string ByteCountText(double bytes);

const double kProgressRateSeconds = 0.5;
