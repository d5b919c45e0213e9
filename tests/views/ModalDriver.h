#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

// Runs `act` on the next modal dialog once its exec() loop is running, as a
// user would act on a dialog that a static function opened. A dialog that
// `act` left open is rejected, so a failing test ends instead of hanging.
inline void whenModalShows(std::function<void(QDialog*)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
        if (dialog->isVisible()) {
            qWarning("modal dialog left open; rejecting it");
            dialog->reject();
        }
    });
    poll->start();
}
