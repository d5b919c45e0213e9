/*
 * Builds the application object and returns its run result as the exit code.
 */
#include "app/Application.h"

int main(int argc, char** argv)
{
    Application app(argc, argv);
    return app.run();
}
