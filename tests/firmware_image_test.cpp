// Decoding firmware files into records, and refusing the files that would make the upload send
// bytes it should not.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "firmware_image.h"

namespace {

// Every test gets a fresh fixture, so the image begins empty and the stop flag begins false.
class FirmwareDecoding : public testing::Test {
protected:
    std::vector<uint8_t> decode(const std::string& text) {
        std::istringstream in(text);
        // The stop callback reads stopRequested each time it is called, so a test that sets the
        // flag before decoding sees the decoder stop.
        decode_firmware(in, *image, [this] { return stopRequested; });
        // Copies the first image->size bytes of the buffer. That is all the decoder filled,
        // whether or not the records are checked later.
        return std::vector<uint8_t>(image->bytes, image->bytes + image->size);
    }

    // The message a refused file raises, or "" when it is accepted.
    std::string refusal(const std::string& text) {
        try {
            decode(text);
            // Runs the record check only after decoding succeeds. Refusals raised by the decoder
            // itself, such as a file too large or a stop request, reach the same catch.
            check_firmware_records(*image);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    std::unique_ptr<FirmwareImage> image{new FirmwareImage};
    bool stopRequested = false;
};

struct PairCase { const char* text; uint8_t byte; };
// Gives each parameterised case a readable name, with control characters escaped, so "\n\n" prints
// legibly.
void PrintTo(const PairCase& c, std::ostream* out) { *out << testing::PrintToString(std::string(c.text)); }

class PairDecoding : public FirmwareDecoding, public testing::WithParamInterface<PairCase> {};

TEST_P(PairDecoding, FollowsStrtolInBase16) {
    EXPECT_EQ(decode(GetParam().text), std::vector<uint8_t>{GetParam().byte});
}

// Each pair goes through base-16 strtol: "-1" gives -1, kept as 0xFF; "zz" has no digits and gives
// 0; "7g" stops at g and gives 7; "\n5" skips the leading whitespace and gives 5.
INSTANTIATE_TEST_SUITE_P(
    Pairs, PairDecoding,
    testing::Values(PairCase{"3F", 0x3F}, PairCase{"0a", 0x0A}, PairCase{"ff", 0xFF},
                    PairCase{"A\n", 0x0A}, PairCase{"\n\n", 0x00}, PairCase{"\n5", 0x05},
                    PairCase{"-1", 0xFF}, PairCase{"zz", 0x00}, PairCase{"7g", 0x07}));

TEST_F(FirmwareDecoding, OneRecordOfThreePayloadBytes) {
    // The first two bytes are a big-endian length, 00 03, so three payload bytes follow, and the
    // record is 2 + 3 = 5 bytes long.
    EXPECT_EQ(decode("0003AABBCC"), (std::vector<uint8_t>{0x00, 0x03, 0xAA, 0xBB, 0xCC}));
    EXPECT_NO_THROW(check_firmware_records(*image));
    EXPECT_EQ(firmware_record_size(*image, 0), 5);
}

TEST_F(FirmwareDecoding, LoneLastCharacterIsDropped) {
    // "12345" gives 0x12 and 0x34, and the unpaired 5 is dropped. In the second file the trailing
    // newline is dropped the same way.
    EXPECT_EQ(decode("12345"), (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_EQ(decode("0001AA\n"), (std::vector<uint8_t>{0x00, 0x01, 0xAA}));
}

TEST_F(FirmwareDecoding, EmptyFileIsAnEmptyImage) {
    EXPECT_EQ(refusal(""), "");
    EXPECT_EQ(image->size, 0);
}

TEST_F(FirmwareDecoding, ImageFillingTheWholeBufferIsAccepted) {
    // Six records of 65534 payload bytes: 6 * 65536 bytes, exactly the buffer.
    std::string record = "FFFE" + std::string(65534 * 2, '5');
    std::string file;
    for (int i = 0; i < 6; ++i) file += record;
    // The trailing newline is an unpaired character and adds no byte, so the image still fits
    // exactly.
    EXPECT_EQ(refusal(file + "\n"), "");
    EXPECT_EQ(image->size, FIRMWARE_IMAGE_CAPACITY);
}

TEST_F(FirmwareDecoding, OneByteMoreThanTheBufferIsRefused) {
    EXPECT_EQ(refusal(std::string((FIRMWARE_IMAGE_CAPACITY + 1) * 2, '0')),
              "Firmware file too large!");
    // The image holds exactly the capacity when the refusal comes. Decoding fills the buffer and
    // refuses the next byte rather than writing past it.
    EXPECT_EQ(image->size, FIRMWARE_IMAGE_CAPACITY);
}

struct TruncatedCase { const char* name; const char* text; };

class TruncatedImage : public FirmwareDecoding, public testing::WithParamInterface<TruncatedCase> {};

TEST_P(TruncatedImage, IsRefused) { EXPECT_EQ(refusal(GetParam().text), "Firmware file truncated!"); }

// "00" has one length byte; "0005AABB" promises five bytes and gives two; the later cases cut
// short a second record; FFFF promises 65535 bytes and gives one. The lambda names each instance.
INSTANTIATE_TEST_SUITE_P(
    CutShort, TruncatedImage,
    testing::Values(TruncatedCase{"OneByteForTheLength", "00"},
                    TruncatedCase{"PayloadShort", "0005AABB"},
                    TruncatedCase{"LastRecordLengthOnly", "0001AA00"},
                    TruncatedCase{"LastRecordShort", "0001AA0002BB"},
                    TruncatedCase{"HugeLength", "FFFF00"}),
    [](const testing::TestParamInfo<TruncatedCase>& p) { return std::string(p.param.name); });

// A stream whose device fails after a few characters, as a disk read error would.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string head) : head_(std::move(head)) {
        // The head characters are handed to the stream as already buffered. Reading them never
        // calls underflow, and only the read past them fails.
        setg(&head_[0], &head_[0], &head_[0] + head_.size());
    }

protected:
    // std::istream catches what the buffer throws and sets badbit, so the decoder sees a failed
    // stream, not this exception. That is why the expected message differs.
    int_type underflow() override { throw std::runtime_error("read error"); }

private:
    std::string head_;
};

TEST_F(FirmwareDecoding, ReadErrorEndsDecodingWithAMessage) {
    FailingBuffer buffer("0003AA");
    std::istream in(&buffer);
    try {
        // No stop callback is passed here.
        decode_firmware(in, *image, nullptr);
        FAIL() << "a read error was not reported";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Firmware file read error!");
    }
}

TEST_F(FirmwareDecoding, StopRequestEndsDecoding) {
    stopRequested = true;
    // The file is valid, so the only refusal can come from the stop request.
    EXPECT_EQ(refusal("0003AABBCC"), "Terminated by user!");
    EXPECT_EQ(refusal(""), "");  // nothing decoded, nothing to stop
}

}  // namespace
