/*
 * The process entry point: passes its arguments on unchanged and exits with the resulting status.
 */
#include "app/app.h"

int main(int argc, char** argv)
{
    return soravel::run_application(argc, argv);
}
