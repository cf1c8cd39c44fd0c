#pragma once

#include "EditorEngine/EditorContext.h"
#include "EditorEngine/EditorContributorResult.h"

#include "EditorDomain/EditorKeyEvent.h"

#include <QString>

#include <utility>

namespace kestrova {

// One layer of the engine's key handling: looks at a key press with the current text, selection
// and mode, and answers with commands, passes the key on, or swallows it. Contributors of higher
// priority are asked first. `handle` is not const: a contributor may keep state between keys.
class EditorContributor {
public:
    virtual ~EditorContributor() = default;

    virtual QString id() const = 0;
    virtual qint64 priority() const = 0;
    virtual EditorContributorResult handle(const EditorKeyEvent& key, const EditorContext& context) = 0;
};

// A contributor that lets every key pass: the shared shape of the plain-text, markdown and
// language-server contributors, places for key handling of their own.
class PassThroughContributor : public EditorContributor {
public:
    QString id() const override { return m_id; }
    qint64 priority() const override { return m_priority; }
    EditorContributorResult handle(const EditorKeyEvent&, const EditorContext&) override
    {
        return EditorContributorResult::ignored();
    }

protected:
    PassThroughContributor(QString id, qint64 priority)
        : m_id(std::move(id))
        , m_priority(priority)
    {
    }

private:
    QString m_id;
    qint64 m_priority;
};

class PlainTextContributor final : public PassThroughContributor {
public:
    explicit PlainTextContributor(QString id = QStringLiteral("plain-text"), qint64 priority = 0)
        : PassThroughContributor(std::move(id), priority)
    {
    }
};

class MarkdownContributor final : public PassThroughContributor {
public:
    explicit MarkdownContributor(QString id = QStringLiteral("markdown"), qint64 priority = 10)
        : PassThroughContributor(std::move(id), priority)
    {
    }
};

class LSPContributor final : public PassThroughContributor {
public:
    explicit LSPContributor(QString id = QStringLiteral("lsp"), qint64 priority = 20)
        : PassThroughContributor(std::move(id), priority)
    {
    }
};

} // namespace kestrova
