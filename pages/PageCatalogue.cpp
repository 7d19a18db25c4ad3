// page registrations
