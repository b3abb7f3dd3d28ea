// quilmet: the PIC16F876/PIC16F877 bootloader loader.
#include "ui/program_start.h"

int main(int argc, char** argv) {
  return quilmet::RunQuilmet(argc, argv);
}
