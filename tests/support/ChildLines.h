#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTest>

// Waits, running events, until the child writes the line `expected`; false
// when the time runs out or the child ends first. Earlier lines are passed over.
inline bool waitForChildLine(QProcess& child, const QByteArray& expected, int timeoutMs)
{
    bool seen = false;
    return QTest::qWaitFor(
               [&] {
                   while (!seen && child.canReadLine())
                       seen = child.readLine().trimmed() == expected;
                   return seen || child.state() == QProcess::NotRunning;
               },
               timeoutMs)
        && seen;
}
