/*
 * Hands the arguments to Startup::run and returns its result as the exit code.
 */
#include "app/startup.h"

int main(int argc, char **argv)
{
    return Startup::run(argc, argv);
}
