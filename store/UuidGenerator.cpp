/*
 * Makes ids from random QUuids written without braces.
 */
#include "store/UuidGenerator.h"

#include <QUuid>

QString UuidGenerator::create()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
