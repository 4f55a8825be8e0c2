// quorvane: the window program.
#include "app/argument_text.h"
#include "app/startup.h"

int main(int argc, char** argv) { return RunWindowProgram(ProcessArgumentText(argc, argv)); }
