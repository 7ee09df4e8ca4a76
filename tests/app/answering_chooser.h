#pragma once
// A folder chooser that answers in the user's place, as the test says, and keeps the titles asked with.

#include "app/folder_chooser.h"

#include <optional>
#include <vector>

namespace pulsa::test_support {

class AnsweringChooser : public FolderChooser {
public:
    Future<std::optional<QString>> chooseFolder(QWidget*, const QString& title) override
    {
        titles.push_back(title);
        return makeReadyFuture(answer);
    }
    std::optional<QString> answer;
    std::vector<QString> titles;
};

}  // namespace pulsa::test_support
