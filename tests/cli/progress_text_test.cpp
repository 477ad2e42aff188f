// The progress bar's figures: share, bytes in binary units, average rate and time left.
#include <gtest/gtest.h>

#include "cli/progress_text.h"

namespace {

const long long kMiB = 1ll << 20;
const long long kGiB = 1ll << 30;

TEST(ProgressTextTest, FiguresForBytesDoneTotalAndElapsed)
{
    const struct {
        long long done;
        long long total;
        double elapsed;
        const char* text;
    } cases[] = {
        // No rate yet: too early, or nothing done.
        {0, 3 * kGiB, 0.0, "   0%  0 B/3.0 GiB"},
        {5 * kMiB, 100 * kMiB, 0.4, "   5%  5.0 MiB/100.0 MiB"},
        {0, 100 * kMiB, 30.0, "   0%  0 B/100.0 MiB"},
        // 1.2 of 2.9 GiB in 15.1 s: 81.4 MiB/s, 21.4 s left.
        {1288490189, 3113851290, 15.1, "  41%  1.2 GiB/2.9 GiB  81.4 MiB/s  0:00:21"},
        {kGiB, 2 * kGiB, 8.0, "  50%  1.0 GiB/2.0 GiB  128.0 MiB/s  0:00:08"},
        // Hours; a share rounds down, so 100% means every byte.
        {kMiB, 4000 * kMiB, 1.0, "   0%  1.0 MiB/3.9 GiB  1.0 MiB/s  1:06:39"},
        {999, 1000, 1.0, "  99%  999 B/1000 B  999 B/s  0:00:00"},
        {1000, 1000, 2.0, " 100%  1000 B/1000 B  500 B/s  0:00:00"},
        // Units step up before a rounded figure would read 1024.0.
        {1023, 1024, 1.0, "  99%  1023 B/1.0 KiB  1023 B/s  0:00:00"},
        {kMiB - 1, kMiB, 1.0, "  99%  1.0 MiB/1.0 MiB  1.0 MiB/s  0:00:00"},
        // A file that grew after it was measured; an operation with no bytes at all.
        {1500, 1000, 1.0, " 100%  1000 B/1000 B  1000 B/s  0:00:00"},
        {0, 0, 1.0, " 100%  0 B/0 B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ProgressBytesText(c.done, c.total, c.elapsed), c.text);
    }
}

}  // namespace
