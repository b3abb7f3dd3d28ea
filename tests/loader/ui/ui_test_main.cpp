// The window tests run in one QApplication, drawn offscreen.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/application.h"

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer and the uninstrumented Qt libraries: Qt's own worker threads
// (the raster engine's fill pool) allocate and free memory under Qt's futex-based
// locks, which the sanitizer cannot see. The allocator and memory calls made from
// inside Qt are set aside; accesses in our own code are still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Core.so.6\n";
}
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  quilmet::QuilmetApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
