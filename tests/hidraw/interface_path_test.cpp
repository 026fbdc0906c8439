/*
 * Checks that interface paths are parsed only in the exact forms FormatInterfacePath makes, and
 * that the "&col" suffix appears only for devices of several collections.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "host/linux/sysfs.h"

namespace dalvex::host {
namespace {

// The collection counts from 0 while the path counts from 01, so "&col16" gives 15; a path without
// a suffix gives 0. For an invalid path, node and collection are not compared.
struct PathCase {
    const char* path;
    bool valid;
    unsigned node;
    std::size_t collection;
};

// Names the case by its path in test listings.
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << '"' << c.path << '"';
}

class InterfacePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(InterfacePath, ParsesExactlyTheFormsItMakes) {
    const PathCase& c = GetParam();
    InterfaceName name;
    ASSERT_EQ(ParseInterfacePath(c.path, name), c.valid);
    if (!c.valid) return;
    EXPECT_EQ(name.node, c.node);
    EXPECT_EQ(name.collection, c.collection);
}

// The suffix takes exactly two digits from 01 up, hence "&col00", "&col1" and "&col001" are
// refused.
INSTANTIATE_TEST_SUITE_P(
    HidrawPaths, InterfacePath,
    ::testing::Values(
        PathCase{"/dev/hidraw0", true, 0, 0}, PathCase{"/dev/hidraw37", true, 37, 0},
        PathCase{"/dev/hidraw3&col01", true, 3, 0}, PathCase{"/dev/hidraw3&col16", true, 3, 15},
        PathCase{"/dev/hidraw", false, 0, 0}, PathCase{"/dev/hidraw3&col00", false, 0, 0},
        PathCase{"/dev/hidraw3&col1", false, 0, 0}, PathCase{"/dev/hidraw3&col001", false, 0, 0},
        PathCase{"/dev/hidraw3#col01", false, 0, 0}, PathCase{"/dev/hidraw1234567", false, 0, 0},
        PathCase{"/dev/hidraw-1", false, 0, 0}, PathCase{"dev/hidraw1", false, 0, 0},
        PathCase{"", false, 0, 0}));

// The last argument is the device's number of collections: collection 0 is bare when it is 1 and
// "&col01" when it is 2.
TEST(InterfacePath, FormatsASuffixOnlyForDevicesOfSeveralCollections) {
    EXPECT_EQ(FormatInterfacePath(3, 0, 1), "/dev/hidraw3");
    EXPECT_EQ(FormatInterfacePath(3, 0, 2), "/dev/hidraw3&col01");
    EXPECT_EQ(FormatInterfacePath(12, 15, 16), "/dev/hidraw12&col16");
    InterfaceName name;
    EXPECT_FALSE(ParseInterfacePath(nullptr, name));
}

}  // namespace
}  // namespace dalvex::host
