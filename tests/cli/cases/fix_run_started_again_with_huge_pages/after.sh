cat ../seen_by_ty.txt
