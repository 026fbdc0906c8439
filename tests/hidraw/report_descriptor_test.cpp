/*
 * Feeds byte strings to ParseReportDescriptor and checks the capabilities it gives for each
 * top-level collection, or that it refuses. Valid and invalid descriptors stand in two tables,
 * each run by a parameterized suite; separate tests cover report ids, the limits and arbitrary
 * bytes. A report length is the data in whole bytes plus one for the id, counted even without
 * report ids: 64 bytes give 65. A kind of report that the collection lacks has length 0.
 */
#include "host/linux/report_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace dalvex::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The vendor collection of the scanner: 64-byte input and output reports, no report ids.
const Bytes kScanner = {0x06, 0x45, 0xFF,  // Usage Page (0xFF45)
                        0x0A, 0x00, 0x4A,  // Usage (0x4A00)
                        0xA1, 0x01,        // Collection (Application)
                        0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                        0x95, 0x40, 0x09, 0x01, 0x81, 0x02,  // Input, 64 x 8 bits
                        0x09, 0x02, 0x91, 0x02,              // Output, 64 x 8 bits
                        0xC0};

struct Expected {
    std::uint16_t usagePage, usage, input, output, feature;
};

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores. numberedInput is for the whole descriptor, while collections
// lists one entry per top-level collection, in order.
struct GoodCase {
    const char* name;
    Bytes descriptor;
    bool numberedInput;
    std::vector<Expected> collections;
};

// Some results worked out. Largest report: id 1 adds up to 10 + 15 = 25 bytes, more than the 20 of
// id 2, so 25 + 1 = 26. Rounding: 3 + 5 + 1 = 9 bits take 2 bytes, so 3. Push and pop: the output
// has 16 * 16 bits = 32 bytes, so 33, and after the pop 4 * 8 bits are back for the input, so 5.
// Nesting: 5 + 3 = 8 bytes, so 9. Extended usage: the four bytes read 0xFF456E00, page first. The
// keyboard collection relies on the report size of 8 still set from the collection before.
std::vector<GoodCase> GoodCases() {
    return {
        {"scanner_without_report_ids", kScanner, false, {{0xFF45, 0x4A00, 65, 65, 0}}},
        {"two_collections_with_report_ids",
         {0x06, 0x45, 0xFF, 0x0A, 0x00, 0x4B, 0xA1, 0x01,  // scanner 0x4B00
          0x85, 0x01, 0x75, 0x08, 0x95, 0x1F, 0x81, 0x02,  // id 1: 31-byte input
          0x85, 0x02, 0x95, 0x07, 0x91, 0x02, 0xC0,        // id 2: 7-byte output
          0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,              // keyboard
          0x85, 0x03, 0x95, 0x08, 0x81, 0x02,              // id 3: 8-byte input
          0x85, 0x04, 0x95, 0x02, 0xB1, 0x02, 0xC0},       // id 4: 2-byte feature
         true,
         {{0xFF45, 0x4B00, 32, 8, 0}, {0x0001, 0x0006, 9, 0, 3}}},
        {"largest_report_of_a_kind_counts",
         {0x06, 0x45, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75,
          0x08, 0x85, 0x01, 0x95, 0x0A, 0x81, 0x02,  // id 1: 10 bytes
          0x85, 0x02, 0x95, 0x14, 0x81, 0x02,        // id 2: 20 bytes
          0x85, 0x01, 0x95, 0x0F, 0x81, 0x02,        // id 1 again: 10 + 15 bytes
          0xC0},
         true,
         {{0xFF45, 0x0001, 26, 0, 0}}},
        {"bits_round_up_to_bytes",
         {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02,
          0x75, 0x05, 0x95, 0x01, 0x81, 0x03, 0x75, 0x01, 0x81, 0x02, 0xC0},
         false,
         {{0x0001, 0x0002, 3, 0, 0}}},
        {"extended_usage_names_its_own_page",
         {0x05, 0x01, 0x0B, 0x00, 0x6E, 0x45, 0xFF, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02,
          0xC0},
         false,
         {{0xFF45, 0x6E00, 9, 0, 0}}},
        {"first_usage_names_the_collection",
         {0x06, 0x45, 0xFF, 0x0A, 0x00, 0x6E, 0x09, 0x07, 0xA1, 0x01, 0xC0},
         false,
         {{0xFF45, 0x6E00, 0, 0, 0}}},
        {"push_and_pop_restore_the_globals",
         {0x06, 0x45, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95,
          0x04, 0xA4, 0x75, 0x10, 0x95, 0x10, 0x91, 0x02, 0xB4,  // output 16 x 16 bits
          0x81, 0x02, 0xC0},                                     // input 4 x 8 bits
         false,
         {{0xFF45, 0x0001, 5, 33, 0}}},
        {"long_items_and_reserved_items_are_skipped",
         {0xFE, 0x03, 0x10, 0xAA, 0xBB, 0xCC, 0x06, 0x45, 0xFF, 0x0D, 0x01, 0x02, 0x03,
          0x04, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0xC0},
         false,
         {{0xFF45, 0x0001, 3, 0, 0}}},
        {"nested_collections_count_for_the_top_level",
         {0x06, 0x45, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0xA1, 0x02, 0x75,
          0x08, 0x95, 0x05, 0x81, 0x02, 0xC0, 0x95, 0x03, 0x81, 0x02, 0xC0},
         false,
         {{0xFF45, 0x0001, 9, 0, 0}}},
        {"absurd_sizes_saturate",
         {0x06, 0x45, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF,
          0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x81, 0x02, 0x91, 0x02, 0xC0},
         false,
         {{0xFF45, 0x0001, 65535, 65535, 0}}},
        {"a_collection_left_open_is_closed_at_the_end",
         {0x06, 0x45, 0xFF, 0x0A, 0x00, 0x4A, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x10, 0x81, 0x02},
         false,
         {{0xFF45, 0x4A00, 17, 0, 0}}},
    };
}

void PrintTo(const GoodCase& c, std::ostream* out) {
    *out << c.name;
}

class GoodDescriptor : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodDescriptor, GivesWindowsCapabilitiesPerTopLevelCollection) {
    const GoodCase& c = GetParam();
    DescriptorInfo info;
    ASSERT_TRUE(ParseReportDescriptor(c.descriptor.data(), c.descriptor.size(), info));
    EXPECT_EQ(info.numberedInput, c.numberedInput);
    // Must stop the test on a mismatch, as the loop below indexes info.collections by the expected
    // count.
    ASSERT_EQ(info.collectionCount, c.collections.size());
    for (std::size_t i = 0; i < c.collections.size(); ++i) {
        SCOPED_TRACE("collection " + std::to_string(i));
        const CollectionInfo& got = info.collections[i];
        const Expected& want = c.collections[i];
        EXPECT_EQ(got.usagePage, want.usagePage);
        EXPECT_EQ(got.usage, want.usage);
        EXPECT_EQ(got.inputReportByteLength, want.input);
        EXPECT_EQ(got.outputReportByteLength, want.output);
        EXPECT_EQ(got.featureReportByteLength, want.feature);
    }
}

// gtest hands the generator a TestParamInfo, whose own member param is the case.
INSTANTIATE_TEST_SUITE_P(ReportDescriptor, GoodDescriptor, testing::ValuesIn(GoodCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The first collection has input id 5. The second has input id 7 and output id 9, and inherits the
// size of 4 bytes, since those items are global.
TEST(ReportDescriptor, ReportIdsBelongToTheirCollection) {
    const Bytes twoCollections = {0x06, 0x45, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x05, 0x75,
                                  0x08, 0x95, 0x04, 0x81, 0x02, 0xC0, 0x09, 0x02, 0xA1, 0x01,
                                  0x85, 0x07, 0x81, 0x02, 0x85, 0x09, 0x91, 0x02, 0xC0};
    DescriptorInfo info;
    ASSERT_TRUE(ParseReportDescriptor(twoCollections.data(), twoCollections.size(), info));
    ASSERT_EQ(info.collectionCount, 2u);
    EXPECT_EQ(info.collections[0].inputReportIds.count(), 1u);
    EXPECT_TRUE(info.collections[0].inputReportIds.test(5));
    // Id 9 was declared for an output report only, so it must not be counted among the input ids.
    EXPECT_EQ(info.collections[1].inputReportIds.count(), 1u);
    EXPECT_TRUE(info.collections[1].inputReportIds.test(7));
    // Only the second collection has an output report, and it is numbered.
    EXPECT_FALSE(info.collections[0].numberedOutput);
    EXPECT_TRUE(info.collections[1].numberedOutput);

    DescriptorInfo scanner;
    ASSERT_TRUE(ParseReportDescriptor(kScanner.data(), kScanner.size(), scanner));
    // Reports without an id are entered as id 0, the value a read puts in front of them.
    EXPECT_TRUE(scanner.collections[0].inputReportIds.test(0));
    EXPECT_FALSE(scanner.collections[0].numberedOutput);
}

// Too many collections are no error: the parse succeeds and the surplus is dropped from the end.
TEST(ReportDescriptor, CollectionsPastTheLimitAreNotPresented) {
    Bytes many;
    for (std::size_t i = 0; i < kMaxCollections + 3; ++i) {
        // Usage and report count are both i + 1, so the last collection kept is recognized by
        // usage kMaxCollections and length kMaxCollections + 1. The cast keeps the value only
        // while kMaxCollections + 3 fits in a byte.
        const auto usage = static_cast<std::uint8_t>(i + 1);
        many.insert(many.end(), {0x06, 0x45, 0xFF, 0x09, usage, 0xA1, 0x01, 0x75, 0x08, 0x95, usage,
                                 0x81, 0x02, 0xC0});
    }
    DescriptorInfo info;
    ASSERT_TRUE(ParseReportDescriptor(many.data(), many.size(), info));
    ASSERT_EQ(info.collectionCount, kMaxCollections);
    EXPECT_EQ(info.collections[kMaxCollections - 1].usage, kMaxCollections);
    EXPECT_EQ(info.collections[kMaxCollections - 1].inputReportByteLength, kMaxCollections + 1);
}

struct BadCase {
    const char* name;
    Bytes descriptor;
};

// Builds head, then unit the given number of times, then tail: with head 09 01 A1 01, unit A4, two
// times and tail C0 it gives 09 01 A1 01 A4 A4 C0.
Bytes Repeat(const Bytes& head, const Bytes& unit, std::size_t times, const Bytes& tail) {
    Bytes out = head;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Each entry is meant to fail for one reason. The cut-off long items follow a complete collection,
// so a missing collection is not the cause; 0x27 announces four data bytes and gets two. 0x86,
// 0x00, 0x01 is a two-byte id, 0x0100 = 256. The input outside a collection is refused although a
// valid collection follows.
std::vector<BadCase> BadCases() {
    const Bytes open = {0x09, 0x01, 0xA1, 0x01};
    return {
        {"empty", {}},
        {"no_collection", {0x06, 0x45, 0xFF, 0x75, 0x08}},
        {"truncated_short_item", {0x06, 0x45, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x27, 0xFF, 0xFF}},
        {"truncated_long_item_header", {0x09, 0x01, 0xA1, 0x01, 0xC0, 0xFE, 0x05}},
        {"truncated_long_item_data", {0x09, 0x01, 0xA1, 0x01, 0xC0, 0xFE, 0x05, 0x10, 0x01}},
        {"report_id_zero", {0x09, 0x01, 0xA1, 0x01, 0x85, 0x00, 0x81, 0x02, 0xC0}},
        {"report_id_above_255", {0x09, 0x01, 0xA1, 0x01, 0x86, 0x00, 0x01, 0x81, 0x02, 0xC0}},
        {"end_collection_without_collection", {0xC0, 0x09, 0x01, 0xA1, 0x01, 0xC0}},
        {"pop_without_push", {0x09, 0x01, 0xA1, 0x01, 0xB4, 0xC0}},
        {"push_stack_overflow", Repeat(open, {0xA4}, kMaxGlobalStack + 1, {0xC0})},
        {"nesting_too_deep", Repeat({}, open, kMaxCollectionDepth + 1, {})},
        {"input_outside_every_collection",
         {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x09, 0x01, 0xA1, 0x01, 0xC0}},
    };
}

void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

class BadDescriptor : public testing::TestWithParam<BadCase> {};

// Only the answer is checked; what info holds after a refusal is left open.
TEST_P(BadDescriptor, IsRefused) {
    const Bytes& d = GetParam().descriptor;
    DescriptorInfo info;
    EXPECT_FALSE(ParseReportDescriptor(d.data(), d.size(), info));
}

INSTANTIATE_TEST_SUITE_P(ReportDescriptor, BadDescriptor, testing::ValuesIn(BadCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The counterpart of push_stack_overflow and nesting_too_deep, which go one step further. The
// top-level collection counts towards the depth. Neither collections left open nor pushes without
// a pop are errors at the end.
TEST(ReportDescriptor, DeepestAllowedNestingAndFullPushStackAreAccepted) {
    const Bytes open = {0x09, 0x01, 0xA1, 0x01};
    const Bytes deep = Repeat({}, open, kMaxCollectionDepth, {});
    const Bytes pushes = Repeat(open, {0xA4}, kMaxGlobalStack, {0xC0});
    DescriptorInfo info;
    EXPECT_TRUE(ParseReportDescriptor(deep.data(), deep.size(), info));
    EXPECT_TRUE(ParseReportDescriptor(pushes.data(), pushes.size(), info));
}

// Every prefix of a valid descriptor and a stream of random byte strings: never a read past the
// end (the sanitizer presets watch), and whatever is accepted stays within the limits.
TEST(ReportDescriptor, AnyByteStringIsSafe) {
    // One info serves all the calls, so an accepted parse must not build on what an earlier one
    // left in it.
    DescriptorInfo info;
    for (std::size_t n = 0; n <= kScanner.size(); ++n) {
        Bytes prefix(kScanner.begin(), kScanner.begin() + static_cast<std::ptrdiff_t>(n));
        // The answer is ignored because some prefixes are valid, such as one that lacks only the
        // final 0xC0.
        ParseReportDescriptor(prefix.data(), prefix.size(), info);
    }
    EXPECT_FALSE(ParseReportDescriptor(nullptr, 10, info));
    // The fixed seed makes each run try the same strings, so a failure can be repeated; their
    // lengths go from 0 to 63.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes(random() % 64);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        if (ParseReportDescriptor(bytes.data(), bytes.size(), info)) {
            // A descriptor without any collection is refused, so an accepted one has at least one.
            ASSERT_GE(info.collectionCount, 1u);
            ASSERT_LE(info.collectionCount, kMaxCollections);
        }
    }
}

}  // namespace
}  // namespace dalvex::host
