/*
 * Defines the custom QTextFormat property ids and object types that carry note-body attributes Qt
 * has no native form for on blocks and characters, along with the string constants for the embed
 * kinds. The serializer reads these ids back when it writes a body. The values sit above
 * QTextFormat::UserProperty and UserObject, so they stay clear of Qt's own ids.
 */
#pragma once

#include <QLatin1StringView>
#include <QTextFormat>

// How the note body format rides inside a QTextDocument.
enum DeltaFormatProperty : int {
    HeaderLevelProperty = QTextFormat::UserProperty + 1,
    ListTypeProperty = QTextFormat::UserProperty + 2,
    CodeBlockProperty = QTextFormat::UserProperty + 3,
    BlockquoteProperty = QTextFormat::UserProperty + 4,
    TableFramingProperty = QTextFormat::UserProperty + 5,
    // Holds a JSON object of block attributes that have no dedicated property; its keys are
    // written only where the computed attributes lack them.
    ExtraBlockAttributesProperty = QTextFormat::UserProperty + 10,
    ExtraInlineAttributesProperty = QTextFormat::UserProperty + 20,
    PreexistingBlockProperty = QTextFormat::UserProperty + 99,
    EmbedKindProperty = QTextFormat::UserProperty + 100,
    EmbedValueProperty = QTextFormat::UserProperty + 101,
};

// Object types set on the object-replacement characters that stand for embeds; a fragment is
// written as an embed only when its format carries one of these three.
enum DeltaObjectType : int {
    AttachmentObjectType = QTextFormat::UserObject + 1,
    DividerObjectType = QTextFormat::UserObject + 2,
    TableEmbedObjectType = QTextFormat::UserObject + 3,
};

// Prefix of every attachment reference inside a body; compared case-sensitively.
inline constexpr QLatin1StringView kAttachmentScheme {"zorvelidane-notes://attachment/"};

// A body made of a single paragraph end with no attributes.
inline constexpr QLatin1StringView kEmptyDeltaBody {"[{\"insert\":\"\\n\"}]"};

namespace DeltaEmbedKind {
inline constexpr QLatin1StringView Attachment {"zorvelidane-notes-attachment"};
inline constexpr QLatin1StringView Image {"image"};
inline constexpr QLatin1StringView Divider {"divider"};
inline constexpr QLatin1StringView Table {"table"};
} // namespace DeltaEmbedKind
