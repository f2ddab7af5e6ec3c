#pragma once

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The tests of one program run in parallel processes that share the scratch system
// folder; a test that checks what is left in it (the temporary files) gets a fresh one
// of its own. Made before anything asks Platform for the folder.
struct OwnProgramData {
    OwnProgramData()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        const char* shared = std::getenv("VL_PROGRAMDATA");
        programData = boost::filesystem::path(shared ? shared : "/tmp") /
                      ("own-" + std::string(info->test_suite_name()) + "-" + info->name());
        boost::filesystem::remove_all(programData);
        boost::filesystem::create_directories(programData);
        ::setenv("VL_PROGRAMDATA", programData.c_str(), 1);
    }

    // The folder of the service's temporary files in it.
    boost::filesystem::path tmpFolder() const { return programData / "Vellomar" / "Tmp"; }
    bool tmpHoldsNoFile() const
    {
        return !boost::filesystem::is_directory(tmpFolder()) || boost::filesystem::is_empty(tmpFolder());
    }

    boost::filesystem::path programData;
};
