"""Archives and on-disk checks for the unpacking cases (tests/e2e/test_unpack_*.py)."""
