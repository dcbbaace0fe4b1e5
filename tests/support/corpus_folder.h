// The shared image corpus lies outside the repository (the build's VARNIX_CORPUS_DIR). A test
// that needs it skips with a message naming the missing folder, or fails when the build was
// configured with VARNIX_REQUIRE_CORPUS=ON (as CI is, which has the corpus).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#ifndef VARNIX_CORPUS_REQUIRED
#define VARNIX_CORPUS_REQUIRED 0
#endif

// Ends the running test when `folder` is not a directory: skipped, or failed when the corpus
// is required.
#define VARNIX_SKIP_WITHOUT_CORPUS(folder)                                                                 \
    do {                                                                                                   \
        const std::filesystem::path corpus_folder_ = (folder);                                             \
        if (!std::filesystem::is_directory(corpus_folder_)) {                                              \
            if (VARNIX_CORPUS_REQUIRED) {                                                                  \
                FAIL() << "corpus folder " << corpus_folder_ << " is missing (VARNIX_REQUIRE_CORPUS is on)"; \
            }                                                                                              \
            GTEST_SKIP() << "corpus folder " << corpus_folder_                                             \
                         << " is missing; configure with -DVARNIX_CORPUS_DIR=<folder> to run this test";   \
        }                                                                                                  \
    } while (0)
