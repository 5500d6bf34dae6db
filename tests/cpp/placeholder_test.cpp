/*
 * Smoke check that a named registry returns a segmenter registered as "FilesystemSegmenter".
 */
#include <gtest/gtest.h>
#include <kovra/kovra.h>
TEST(Smoke, Registry) { kovra::core::Registry r("x"); EXPECT_TRUE(r.getSegmenter("FilesystemSegmenter")); }
