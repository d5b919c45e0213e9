/*
 * A plain record of one to-do item taken from a note: its id, text, state, where it was found, an
 * optional due date, and when it was read.
 */
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// One to-do item found in a note body.
struct Task
{
    enum Source : int { CheckboxList = 0, MarkdownCheckbox = 1, TodoPrefix = 2 };

    QString id;
    QString noteId;
    QString text;
    bool isCompleted = false;
    int source = CheckboxList;
    int lineIndex = 0;
    int charOffset = 0;
    std::optional<QDate> dueDate;
    QString dueDatePhrase;
    QDateTime extractedAt;
    QDateTime noteUpdatedAt;
};
