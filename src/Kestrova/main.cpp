/*
 * Hands the command line to the application and returns its exit status.
 */
#include "Kestrova/KestrovaApp.h"

int main(int argc, char** argv)
{
    return kestrova::KestrovaApp::run(argc, argv);
}
