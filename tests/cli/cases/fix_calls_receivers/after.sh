. "${0%/*}/../fixed_tree_report.sh"
