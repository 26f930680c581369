# How many jobs the project's scripts start, decided here only. Source it:  . tools/jobs.sh
# A build starts one job per core, at most 8: the machine may be shared with other builds.
# Wine tests mostly wait on Wine, so a test run starts twice as many, within the same cap.
sfx_cores=$(nproc)
sfx_jobs=$(( sfx_cores < 8 ? sfx_cores : 8 ))
sfx_test_jobs=$(( sfx_cores * 2 < 8 ? sfx_cores * 2 : 8 ))
