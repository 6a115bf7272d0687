// hueworkshop/module_exit_list: the Windows module's exit list, which its
// own atexit fills (module_exit_list.cpp says why the module has its own).
#pragma once

// Runs every registered function, last registered first, each once; the
// list is then empty. Called by the entry point on process detach.
void runModuleExitList();
