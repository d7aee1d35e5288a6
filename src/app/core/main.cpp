// The entry point of plumedeck: `plumedeck [board-folder]`.
#include <string>
#include <vector>

#include "app/core/startup.h"
#include "base/process_memory.h"

int main(int argc, char** argv) {
    plume::prepare_process_memory(argc, argv);
    const std::vector<std::string> args(argv, argv + argc);
    return plume::run_plumedeck(args);
}
