// A pause for a thread that looks again and again at a line another thread
// is about to write: it lets the processor's sibling and the memory system
// breathe between two looks.
#pragma once

namespace zk {

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace zk
