#pragma once

#include "EditorDomain/EditorTransaction.h"

#include <utility>
#include <variant>

namespace kestrova {

// A key contributor's answer: carry out these commands, pass the key on to the next contributor
// (`ignored`), or take the key without doing anything (`handled`). Equal when the case is the same
// and, for `transaction`, the transactions are equal.
struct EditorContributorResult {
    struct Transaction {
        EditorTransaction transaction;
        bool operator==(const Transaction&) const = default;
    };
    struct Ignored {
        bool operator==(const Ignored&) const = default;
    };
    struct Handled {
        bool operator==(const Handled&) const = default;
    };

    using Value = std::variant<Transaction, Ignored, Handled>;
    Value value;

    static EditorContributorResult transaction(EditorTransaction transaction)
    {
        return {Transaction{std::move(transaction)}};
    }
    static EditorContributorResult transaction(QList<EditorCommand> commands)
    {
        return transaction(EditorTransaction(std::move(commands)));
    }
    static EditorContributorResult ignored() { return {Ignored{}}; }
    static EditorContributorResult handled() { return {Handled{}}; }

    template <typename Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }

    bool operator==(const EditorContributorResult&) const = default;
};

} // namespace kestrova
