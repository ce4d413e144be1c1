# The diff of a run over "." (no paths) applies as it stands inside the repository.
brevant --diff > ../run.patch
git apply --check ../run.patch && echo "git apply --check: ok"
git apply ../run.patch && cat lib.py pkg/mod.py
