# Run by ctest after the test programs' lists are read: labels every
# discovered test with its area (the program's folder, "erase",
# "platform_host") and with what it needs, from the patterns below, so that
# `ctest -L erase`, `ctest -LE root` and `ctest -LE "slow|loop"` select.
# A test that needs something it cannot have skips with its reason; the
# labels only say beforehand which ones will.

# Needs root: loop devices, mounts, FUSE, another user's identity.
set(nv_needs_root
  "CleanOnMedium\\."
  "MountedMedium\\."
  "MountPoints\\."
  "HostileRuns\\.AReadOnlyMount"
  "ReadBack\\.AFileSystemThatCannotShowWhereDataLies"
  "ReadBack\\.AFuseLayerOverBtrfs"
  "RunRecord\\.TheRunObjectNamesTheFileSystemAndDevice"
  "EndNotes\\.AnUnreadableDirectoryIsNamed"
  "TreePreview\\.ADirectoryThatCannotBeRead")
# Makes file systems on images and mounts them through a loop device (as an
# ordinary user, ReadBack.MediaThatStoreTheOverwritePass runs its other
# media only).
set(nv_needs_loop
  "CleanOnMedium\\."
  "ReadBack\\.MediaThatStore"
  "ReadBack\\.AFuseLayerOverBtrfs"
  "RunRecord\\.TheRunObjectNamesTheFileSystemAndDevice")
# Runs the program in tmux.
set(nv_needs_tmux
  "JourneyTest\\."
  "TerminalTest\\."
  "ReadmeExamples\\.PastedIntoBash"
  "CleanOnMedium\\.AFileThatGrowsWhileHeld")
# Takes two seconds or more here.
set(nv_slow
  "HostileRuns\\.(ACameraFolder|RunningOutOfMemory)"
  "FatKillAfterWrite\\."
  "TerminalOutput\\.ABigRecursiveDelete"
  "FatImageRuns\\.CleaningLeavesNoByteOfAnyFile"
  "FatErase\\.ErasesThatCleanTheName"
  "SystemCallCost\\."
  "ReadmeExamples\\."
  "FatDamage\\.FuzzedImages"
  "JourneyTest\\.(CtrlCDuringAQuestion|CleaningShowsProgress)")

foreach(program ${nv_test_programs})
  string(REGEX REPLACE "_tests$" "" area ${program})
  foreach(test ${${program}_TESTS})
    set(labels ${area})
    foreach(label root loop tmux slow)
      if(label STREQUAL "root")
        set(patterns ${nv_needs_root})
      elseif(label STREQUAL "loop")
        set(patterns ${nv_needs_loop})
      elseif(label STREQUAL "tmux")
        set(patterns ${nv_needs_tmux})
      else()
        set(patterns ${nv_slow})
      endif()
      foreach(pattern ${patterns})
        if(test MATCHES "${pattern}")
          list(APPEND labels ${label})
          break()
        endif()
      endforeach()
    endforeach()
    set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
  endforeach()
endforeach()
