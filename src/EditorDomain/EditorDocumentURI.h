#pragma once

#include "EditorDomain/EditorDocumentID.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrova::editor {

// The one conversion between the editor's document identifiers and the URIs language servers (and
// any other URL-speaking peer) use. A file's identifier is "file://" followed by its plain path; its
// URI is the percent-encoded file URL ("file:///a%20b%23c" for the path "/a b#c"). Identifiers that
// are not of a file (comparisons, virtual documents, "scratch://untitled") are URIs already and pass
// through unchanged. Compare identifiers only after bringing both sides to the identifier form.

// The identifier's URL: for a file, the file URL of its path (never parsed, so "#", "?", "%" and
// spaces in the path stay part of it); otherwise the identifier parsed strictly. None when it does
// not parse.
std::optional<QUrl> documentURL(const EditorDocumentID& id);

// The identifier as a percent-encoded URI string; the identifier's text when it does not parse.
QString documentURI(const EditorDocumentID& id);

// The identifier of the document at a URL: "file://" and the decoded path for a file URL, the fully
// encoded URL otherwise.
EditorDocumentID documentID(const QUrl& url);

// The same for a URI string, parsed strictly; a string that does not parse is taken as it stands.
EditorDocumentID documentIDOfURI(const QString& uri);

// Whether a location (its identifier, and the URI it came with when it has one) names the document
// `own`: the URI decides when given, else the identifier, in either form.
bool isSameDocument(const EditorDocumentID& locationID, const std::optional<QString>& locationURI,
                    const EditorDocumentID& own);

} // namespace kestrova::editor
