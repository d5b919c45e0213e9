#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;
class QTextTable;
class QTextTableFormat;

// The live, editable form of a note body.
class DeltaDocument : public QObject
{
    Q_OBJECT

public:
    explicit DeltaDocument(QObject* parent = nullptr);

    void loadFromDelta(const QString& body);
    void loadFromDelta(const QJsonArray& ops);

    QJsonArray toDelta() const;
    QString toDeltaString() const;
    QString toPlainText() const;
    QTextDocument* textDocument() const;

    // The character format that loading gives text with these inline attributes.
    static QTextCharFormat inlineCharFormat(const QJsonObject& attributes);
    static void applyListStyleToBlock(QTextCursor& cursor, const QString& listType);
    static QTextTable* insertTableWithFramingMarkers(
        QTextCursor& cursor, int rows, int columns, const QTextTableFormat& format);

Q_SIGNALS:
    void contentsChanged();

private:
    QTextDocument* m_document;
};
