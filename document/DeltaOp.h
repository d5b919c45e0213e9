#pragma once

#include <QJsonObject>
#include <QString>

// One parsed operation of a note body.
struct DeltaOp
{
    enum Type : int { Insert = 0, InsertEmbed = 1, Retain = 2, Delete = 3 };

    int type = Insert;
    QString text;
    QJsonObject embed;
    QJsonObject attributes;
    int length = 0;

    static DeltaOp fromJson(const QJsonObject& obj);
};
