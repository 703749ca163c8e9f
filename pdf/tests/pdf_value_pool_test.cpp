// The pool the values of a file's reading are made in: values outlive their
// reader, freed blocks are used again, and values may be freed on other threads.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf_containers.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_scalars.h"
#include "pdf/pdf_value_pool.h"
#include "pdf/tests/pdf_object_stream_files.h"
#include "pdf/tests/pdf_test_support.h"
#include "platform/tests/cost_in_child.h"

using namespace QORPDF;

// A value taken from a document stays whole after the document, its parser and
// every other value have gone; the pool goes with the last value (the sanitizer
// build, where each value is a heap block of its own, finds a pool left behind).
TEST(PdfValuePool, ValuesOutliveTheirDocument) {
    PDFValuePtr kept;
    {
        ParsedPdf pdf(PdfObjectStreamFiles::LongArray(1000, 7));
        ASSERT_EQ(pdf.Parse(), "");
        const PDFValuePtr extra =
            static_cast<CPDFDictionary&>(*pdf.document.GetRoot()).GetTyped("/Extra", qorPdfArray, true, nullptr);
        kept = static_cast<CPDFArray&>(*extra).GetAt(999);
    }
    EXPECT_EQ(kept->ToString(), "5");
    kept.reset();
}

// A block freed is the next one of its size; blocks past the largest size the pool
// cuts come from the heap, and each block costs what it takes.
TEST(PdfValuePool, FreedBlocksAreUsedAgain) {
    const PDFValuePoolHold pool = NewValuePool();
    struct Case {
        size_t bytes;
        int64_t cost;
    } cases[] = {{1, 16}, {80, 80}, {81, 96}, {256, 256}, {257, 272}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        if (!QOR::Testing::kSanitized) {
            EXPECT_EQ(CPDFValuePool::Cost(c.bytes), c.cost);
        }
        void* first = pool->Allocate(c.bytes);
        void* other = pool->Allocate(c.bytes);
        EXPECT_NE(first, other);
        pool->Deallocate(first, c.bytes);
        void* again = pool->Allocate(c.bytes);
        if (!QOR::Testing::kSanitized && c.bytes <= 256) {
            EXPECT_EQ(again, first);
        }
        pool->Deallocate(again, c.bytes);
        pool->Deallocate(other, c.bytes);
    }
}

// Values made on one thread are freed on four others while more are made: every
// value keeps its contents, and the pool goes when the last one does.
TEST(PdfValuePool, ValuesFreedOnOtherThreads) {
    CPDFDocument document;
    PDFValuePoolHold pool = NewValuePool();
    constexpr int kPerThread = 50000;
    auto make = [&](int i) {
        return std::allocate_shared<CPDFNumber>(CPDFValueAllocator<CPDFNumber>(pool.get()), &document, i);
    };
    std::vector<std::vector<std::shared_ptr<CPDFNumber>>> batches(4);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < kPerThread; ++i) batches[t].push_back(make(t * kPerThread + i));
    }
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                if (batches[t][i]->GetInteger() != t * kPerThread + i) ++wrong[t];
                batches[t][i].reset();
            }
        });
    }
    std::vector<std::shared_ptr<CPDFNumber>> more;
    for (int i = 0; i < kPerThread; ++i) more.push_back(make(-i));
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << t;
    pool.reset();
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(more[i]->GetInteger(), -i);
}
