// The progress bar's figures as text.
#include "cli/progress_text.h"

#include <cstdio>

// Turns byte counts and elapsed time into the progress bar's figures. ProgressBytesText clamps the
// count, and adds a rate and the time left once kProgressRateSeconds have passed.
std::string ByteCountText(double bytes)
{
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    char text[32];
    // From 1023.5 on, rounding would show "1024 B", so such a value becomes "1.0 KiB".
    if (bytes < 1023.5) {
        snprintf(text, sizeof text, "%.0f B", bytes < 0 ? 0.0 : bytes);
        return text;
    }
    bytes /= 1024;
    int unit = 0;
    // Rounded to one decimal, 1023.96 KiB would show as "1024.0 KiB": such a value moves up.
    while (unit < 3 && bytes >= 1023.95) {
        bytes /= 1024;
        unit++;
    }
    snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
    return text;
}

// Hours, minutes and seconds: "0:00:21", "12:05:00".
static std::string DurationText(double seconds)
{
    long long whole = (long long)(seconds + 0.5);
    char text[32];
    snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

std::string ProgressBytesText(long long done, long long total, double elapsed_seconds)
{
    if (done > total)
        done = total;
    if (done < 0)
        done = 0;
    // The division truncates, so 100 appears only when done reaches total, or when total is 0.
    int percent = total > 0 ? (int)(done * 100 / total) : 100;
    char head[16];
    snprintf(head, sizeof head, " %3d%%", percent);
    std::string text = std::string(head) + "  " + ByteCountText((double)done) + "/" + ByteCountText((double)total);
    // A done above 0 keeps the rate from being a zero divisor. With 30 of 90 MiB done in 10
    // seconds, the rate is 3.0 MiB/s and 0:00:20 is left.
    if (elapsed_seconds >= kProgressRateSeconds && done > 0) {
        double rate = done / elapsed_seconds;
        text += "  " + ByteCountText(rate) + "/s  " + DurationText((double)(total - done) / rate);
    }
    return text;
}
