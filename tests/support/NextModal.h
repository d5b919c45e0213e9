#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <type_traits>

// The running test function and data row.
inline QByteArray currentTestName()
{
    return QByteArray(QTest::currentTestFunction()) + '/' + QByteArray(QTest::currentDataTag());
}

// Runs `handle` on the next modal window of the given kind that opens within
// the current test function and data row, once it is the active window:
// which field has focus is settled only then, as a user meets it (see
// FileDialogAnswer.h). Gives up after `timeoutMs`. A window `handle` left
// open is rejected or closed, so a failing test ends instead of hanging.
template <typename Modal = QWidget>
void onNextModal(std::type_identity_t<std::function<void(Modal*)>> handle, int timeoutMs = 5000)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    auto deadline = std::make_shared<QElapsedTimer>();
    deadline->start();
    // A handler whose window never came must not answer a later test's window.
    const QByteArray owner = currentTestName();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, handle = std::move(handle), owner, timeoutMs] {
        const bool sameTest = owner == currentTestName();
        auto* modal = sameTest ? qobject_cast<Modal*>(QApplication::activeModalWidget()) : nullptr;
        if (modal && !modal->isActiveWindow())
            modal = nullptr;
        if (!modal && sameTest && deadline->elapsed() < timeoutMs)
            return;
        poll->stop();
        poll->deleteLater();
        if (!modal)
            return;
        handle(modal);
        if (!modal->isVisible())
            return;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll->start();
}
