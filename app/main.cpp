#include "app/Application.h"
#include "app/CommandLine.h"

int main(int argc, char** argv)
{
    if (const std::optional<int> status = CommandLine::answerWithoutStarting(argc, argv))
        return *status;
    Application app(argc, argv);
    return app.run();
}
