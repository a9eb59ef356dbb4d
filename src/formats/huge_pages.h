// formats/huge_pages.h: large buffers on 2 MiB pages.
#pragma once
#include <cstddef>

namespace vantorel::formats {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages. Call
// it on fresh memory before anything is written there: pages already touched stay small. A large
// buffer written from end to end otherwise takes one page fault per 4 KiB, and on a virtual
// machine each fault costs microseconds: the 61 MB of a 20 MP RGB image took about 200 ms of CPU
// in faults, against 5 ms on huge pages. A huge page is resident as a whole once any byte of it is
// written, so a buffer that is only partly written may hold up to 2 MiB more than it uses. A
// buffer holding no whole huge page, and a kernel that says no, are left as they are; nothing
// else changes.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace vantorel::formats
