#pragma once

// The frame of the all-mailings window: its folder list selects and loads a folder
// (0 Drafts to 5 Search).
class FolderListFrame {
public:
    virtual ~FolderListFrame() = default;
    virtual void setCurrFolder(int folder) = 0;
};
