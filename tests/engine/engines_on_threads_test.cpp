// Several uploads in one process, each engine on its own thread with its own line, clock and
// observer, as a station runs them: they share nothing, and a port failure's texts composed on
// many threads at once each keep their own system text.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "serial_upload_port.h"

namespace {

TEST(EnginesOnThreads, EachUploadsItsOwnImage) {
    const int uploads = 6;
    std::vector<std::unique_ptr<EngineUpload>> runs;
    for (int i = 0; i < uploads; ++i) {
        std::vector<std::string> options;
        if (i % 2 == 1) options = {"--reject", "2:1", "--pause-ack", "3"};
        runs.emplace_back(new EngineUpload(options, records_of(4 + i, 20 + i)));
    }
    std::vector<UploadOutcome> outcomes(uploads);
    std::vector<std::thread> threads;
    for (int i = 0; i < uploads; ++i) threads.emplace_back([&, i] { outcomes[(size_t)i] = runs[(size_t)i]->run(); });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < uploads; ++i) {
        EngineUpload& run = *runs[(size_t)i];
        EXPECT_EQ(outcomes[(size_t)i], UploadOutcome::Succeeded) << i;
        EXPECT_EQ(run.record.lines.back(), "succeeded") << i;
        std::vector<int> all;
        for (int r = 0; r < 4 + i; ++r) all.push_back(r);
        if (i % 2 == 1) all.insert(all.begin() + 1, 1);
        EXPECT_EQ(run.target_records(), run.wire_hex(all)) << i;
    }
}

// Each thread's failure names its own cause, never another thread's: the texts are composed in
// buffers of their own.
TEST(EnginesOnThreads, PortFailuresDescribedAtOnceKeepTheirOwnSystemText) {
    const int errors[] = {EIO, EACCES, ENOENT, EBUSY, ETIMEDOUT, ENODEV};
    const int threadCount = sizeof errors / sizeof errors[0];
    std::vector<std::string> mismatches(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            SerPort_E port;
            for (int round = 0; round < 2000; ++round) {
                errno = errors[i];
                const PortFailureText text = port.DescribeFailure(SERPORT_ID_WAITFORREADS, SERPORT_E_WAITFORSINGLEOBJECT);
                const std::string expected = std::strerror(errors[i]);
                if (text.systemText != expected ||
                    text.message != "WaitForReads(): WIN32 WaitForSingleObject() failed: " + expected) {
                    mismatches[(size_t)i] = text.message;
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < threadCount; ++i) EXPECT_EQ(mismatches[(size_t)i], "") << std::strerror(errors[i]);
}

}  // namespace
