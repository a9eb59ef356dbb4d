// commands/process_memory.h: how the process takes its memory, set once at start-up.
#pragma once

namespace vantorel::commands {

// Buffers of a mebibyte or more (decoded images, files, encoder buffers) are mapped on their own
// and go back to the system the moment they are freed. By default the C library raises that bar
// after each large free, up to 32 MiB, and keeps smaller large buffers in per-thread heaps, each of
// which reserves 64 MiB of address space as it grows: after one large image, memory short enough
// to refuse that reservation would fail even a small file's read. Call once, before any thread.
void release_large_buffers_at_once();

}  // namespace vantorel::commands
