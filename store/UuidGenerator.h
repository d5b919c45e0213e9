#pragma once

#include <QString>

class UuidGenerator
{
public:
    // A new random UUID, lower-case, without braces.
    static QString create();
};
