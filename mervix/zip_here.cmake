# Zips the folder "resources" of the current directory into OUT.
file(ARCHIVE_CREATE OUTPUT "${OUT}" PATHS resources FORMAT zip MTIME 0)
