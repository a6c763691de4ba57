#pragma once
#include <libpq-fe.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace tf::cloud::test {

// A statement run directly on the service's database (SQLite file or PostgreSQL URI), for
// fixtures the API cannot make; the first column of the first row as a number, 0 without one.
inline long long StoreSql(const std::string& dbUrl, const std::string& sql) {
  if (dbUrl.rfind("sqlite:", 0) == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(dbUrl.substr(7).c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
    sqlite3_busy_timeout(db, 10000);
    long long out = 0;
    char* err = nullptr;
    int rc = sqlite3_exec(
        db, sql.c_str(),
        [](void* o, int n, char** v, char**) {
          if (n > 0 && v[0]) *static_cast<long long*>(o) = std::stoll(v[0]);
          return 0;
        },
        &out, &err);
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("sqlite: " + msg);
    return out;
  }
  PGconn* c = PQconnectdb(dbUrl.c_str());
  PGresult* r = PQexec(c, sql.c_str());
  auto status = PQresultStatus(r);
  long long out = status == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)
                      ? std::stoll(PQgetvalue(r, 0, 0))
                      : 0;
  std::string msg = PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
    throw std::runtime_error("postgresql: " + msg);
  return out;
}

}  // namespace tf::cloud::test
